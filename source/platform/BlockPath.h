#pragma once

/*  SORBEL_BLOCK_PATH marks a function that every host block runs whatever the modules do (the
    block driver, the meters, the loudness and true-peak readings, the analysis feeds). The
    compiler places such functions together in one hot text section instead of beside their
    neighbours in each source file, so that a block after a host's pause, when the core has run
    other programs and its caches and TLBs hold nothing of ours, fetches its code from a few
    neighbouring pages instead of dozens scattered over the module. Nothing else changes: the
    attribute asks for no other arithmetic.
*/
#if defined(__GNUC__) || defined(__clang__)
 #define SORBEL_BLOCK_PATH __attribute__ ((hot))
#else
 #define SORBEL_BLOCK_PATH
#endif
