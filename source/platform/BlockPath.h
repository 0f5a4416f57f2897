#pragma once

/*  SORBEL_BLOCK_PATH marks a function that the block path runs while a module is on: what the EQ
    runs every block of its IIR models while it is on (its sequencing, the bands' cascade, its
    display and latency readings) and of its LINEAR model on a stereo pair (the head, the
    partition sums, the 256-point transforms' calls), and the chain's own functions that only a
    block with a module on (or an open analysis view, or an input gain) runs. The compiler places
    such functions together in one hot text section instead of beside their neighbours in each
    source file, so that a block after a host's pause, when the core has run other programs and
    its caches and TLBs hold nothing of ours, fetches its code from a few neighbouring pages
    instead of dozens scattered over the module. Nothing else changes: the attribute asks for no
    other arithmetic.

    SORBEL_CHAIN_PATH marks what every host block runs whatever the modules do (the block driver,
    the DC cut, the meters, the loudness and true-peak readings, the analysis feeds, the checks
    for non-finite samples, the parameter sync's check): those go to a section of their own that
    the linker places right after the hot text section, so that the code of a block with every
    module off lies on about a dozen pages in a row instead of among the EQ's. Functions with
    vague linkage (defined in a header: inline, members defined in the class) take
    SORBEL_CHAIN_PATH_SHARED, a section beside it (GCC will not mix them with the others in one
    section). GCC places a template's instances in the hot text section whatever section the
    template asks for: a template on that path runs through a plain function that holds it.
*/
#if defined(__GNUC__) || defined(__clang__)
 #define SORBEL_BLOCK_PATH __attribute__ ((hot))
 #define SORBEL_CHAIN_PATH __attribute__ ((hot, section (".text.sorted.sorbel_chain")))
 #define SORBEL_CHAIN_PATH_SHARED __attribute__ ((hot, section (".text.sorted.sorbel_chain_shared")))
#else
 #define SORBEL_BLOCK_PATH
 #define SORBEL_CHAIN_PATH
 #define SORBEL_CHAIN_PATH_SHARED
#endif

/*  SORBEL_RARELY (condition) and SORBEL_MOSTLY (condition) tell the compiler which way a branch on
    the block path usually goes, so that the usual way falls straight through and the other is
    laid out after the function's hot part. After a host's pause the core's branch predictors
    hold nothing of ours: a branch it has not seen is guessed not taken, and each taken one costs
    a redirect of the front end to a line it may not have fetched. Written where the usual case
    is plain from the code (an error or first-block path, a module that is off); the condition's
    value and so the output never change.
*/
#if defined(__GNUC__) || defined(__clang__)
 #define SORBEL_RARELY(condition) __builtin_expect (static_cast<bool> (condition), 0)
 #define SORBEL_MOSTLY(condition) __builtin_expect (static_cast<bool> (condition), 1)
#else
 #define SORBEL_RARELY(condition) (condition)
 #define SORBEL_MOSTLY(condition) (condition)
#endif
