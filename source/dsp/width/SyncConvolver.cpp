/*
 * Convolves several channels in place with a replaceable response by partitioned overlap-save, so
 * the output lags the input by one block. process gathers input while playing the previous result;
 * at each full block takeInputBlock records the input, transforms it into a per-channel ring of
 * spectra and marks the output as owed. computeOutputBlock does the summing over partitions only
 * when a channel is played or the response changes. A response with at most one non-zero tap reads
 * the raw input history instead, and the ring is rebuilt from that history later. prepare comes
 * first, then loadResponse; between the two the output is silent.
 */
#include "dsp/width/SyncConvolver.h"

#include "platform/CpuFeatures.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
 #include <immintrin.h>
#endif

namespace sorbel
{
SyncConvolver::SyncConvolver() = default;

// Returns the first address in v on a boundary of alignFloats floats, skipping fewer than
// alignFloats elements. The vector must hold alignFloats more floats than its data needs, hence
// the extra in prepare's two spectrum buffers. With a 64-byte boundary, for example, data 16 bytes
// past one gives (64 - 16) % 64 = 48 bytes, 12 floats; the outer remainder turns a full step into
// 0 for data already aligned.
float* SyncConvolver::aligned (std::vector<float>& v) noexcept
{
    constexpr auto bytes = static_cast<std::uintptr_t> (alignFloats * sizeof (float));
    const auto address = reinterpret_cast<std::uintptr_t> (v.data());
    return v.data() + ((bytes - address % bytes) % bytes) / sizeof (float);
}

// Sizes the buffers for the longest response and all channels, and forgets any loaded response:
// numSegments 0 makes each block boundary deliver silence until loadResponse runs.
void SyncConvolver::prepare (int channels, int maxResponseLength)
{
    fft = std::make_unique<sorbel::SplitRealFft> (fftOrder);
    numChannels = std::max (1, channels);
    // Rounds up to whole blocks, with at least one: with 128-sample blocks a length of 300 gives
    // (300 + 127) / 128 = 3, a length of 0 gives 1.
    maxSegments = std::max (1, (std::max (1, maxResponseLength) + blockSize - 1) / blockSize);

    const auto perChannel = static_cast<size_t> (numChannels);
    inputWindow.assign (perChannel * fftSize, 0.0f);
    inputBlock.assign (perChannel * blockSize, 0.0f);
    outputBlock.assign (perChannel * blockSize, 0.0f);
    segmentSpectra.assign (static_cast<size_t> (maxSegments) * spectrumStride + alignFloats, 0.0f);
    inputSpectra.assign (perChannel * static_cast<size_t> (maxSegments) * spectrumStride + alignFloats, 0.0f);
    accumulator.assign (spectrumStride, 0.0f);
    transformBuffer.assign (fftSize, 0.0f);
    staging.assign (static_cast<size_t> (maxSegments) * spectrumStride, 0.0f);
    outputPending.assign (perChannel, 0);
    // One block more than the partitions, because the window of age a also needs block a + 1, and
    // because the longest single-tap delay reaches that far back: with 3 segments a delay of 383
    // reads from the block of age 3.
    historyBlocks = maxSegments + 1;
    inputHistory.assign (perChannel * static_cast<size_t> (historyBlocks) * blockSize, 0.0f);

    numSegments = 0;
    fillPos = 0;
    ringIndex = 0;
    lastRingIndex = 0;
    historySlot = 0;
    singleTap = false;
    tapDelay = 0;
    tapValue = 0.0f;
    spectraCurrent = true;
}

// Clears the signal state only. The loaded response, its partition count and the single-tap
// setting stay, so processing goes on with the same response from silence.
void SyncConvolver::reset() noexcept
{
    std::fill (inputWindow.begin(), inputWindow.end(), 0.0f);
    std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
    std::fill (outputBlock.begin(), outputBlock.end(), 0.0f);
    std::fill (inputSpectra.begin(), inputSpectra.end(), 0.0f);
    std::fill (outputPending.begin(), outputPending.end(), 0);
    std::fill (inputHistory.begin(), inputHistory.end(), 0.0f);
    fillPos = 0;
    ringIndex = 0;
    lastRingIndex = 0;
    historySlot = 0;
    // Silence everywhere: the cleared ring is the transform of the cleared history.
    spectraCurrent = true;
}

// Start of a channel's input block `age` boundaries back, 0 being the newest. The age must stay
// below historyBlocks; adding historyBlocks keeps the remainder from going negative, so with 4
// blocks and historySlot 1, age 2 gives slot 3.
float* SyncConvolver::historyBlock (int channel, int age) noexcept
{
    const int slot = (historySlot - age + historyBlocks) % historyBlocks;
    return inputHistory.data() + (static_cast<size_t> (channel) * static_cast<size_t> (historyBlocks) + static_cast<size_t> (slot)) * blockSize;
}

// Used when a multi-tap response follows a single-tap one, during which takeInputBlock left the
// ring and inputWindow untouched. It reads numSegments as the old count before replacing it, so
// the caller must not have changed it yet.
void SyncConvolver::rebuildInputSpectra (int segments) noexcept
{
    // The windows the boundaries of the last blocks transformed, newest in the last slot, as
    // loadResponse lays out a ring of a new length: as many as the ring of the single-tap
    // response had, the older slots silent.
    const int keep = std::min (segments, numSegments);
    const auto ringFloats = static_cast<size_t> (maxSegments) * spectrumStride;
    auto* work = transformBuffer.data();
    for (int c = 0; c < numChannels; ++c)
    {
        auto* ring = inputBase() + static_cast<size_t> (c) * ringFloats;
        std::fill_n (ring, static_cast<size_t> (segments - keep) * spectrumStride, 0.0f);
        for (int age = 0; age < keep; ++age)
        {
            // Each window is the older block followed by the newer one, as takeInputBlock would
            // have built it. With 4 segments and keep 2, age 0 goes to slot 3, age 1 to slot 2,
            // and slots 0 and 1 are zero.
            std::memcpy (work, historyBlock (c, age + 1), blockSize * sizeof (float));
            std::memcpy (work + blockSize, historyBlock (c, age), blockSize * sizeof (float));
            forward (work, ring + static_cast<size_t> (segments - 1 - age) * spectrumStride);
        }

        // The next boundary shifts this window's second half down as its older block, so it has to
        // hold the newest input again.
        auto* window = inputWindow.data() + static_cast<size_t> (c) * fftSize;
        std::memcpy (window, historyBlock (c, 1), blockSize * sizeof (float));
        std::memcpy (window + blockSize, historyBlock (c, 0), blockSize * sizeof (float));
    }

    numSegments = segments;
    // Slot 0 holds the oldest spectrum, so it is the one the next boundary overwrites.
    ringIndex = 0;
    lastRingIndex = segments - 1;
    spectraCurrent = true;
}

void SyncConvolver::forward (const float* signal, float* slot) noexcept
{
    // fftSize samples in; the spectrum's real parts, then its imaginary parts, into the slot.
    fft->forward (signal, slot, slot + binStride);
}

// Replaces the response without touching the output block now playing; the new one is first heard
// in the block computed after the next boundary. There is no crossfade between the two. A null or
// all-zero response gives silence, and a length beyond the prepared maximum is cut. Before prepare
// the call does nothing.
void SyncConvolver::loadResponse (const float* response, int length) noexcept
{
    if (fft == nullptr)
        return;

    // Output blocks still owed were due at the last boundary, under the response then loaded.
    computePendingOutputs();

    length = juce::jlimit (0, maxSegments * blockSize, length);
    const int segments = std::max (1, (length + blockSize - 1) / blockSize);

    // One non-zero tap (or none): a scaled delay, no transforms.
    int nonZero = 0, last = 0;
    // Stops at the second non-zero tap, since the exact number no longer matters then; when just
    // one is found, last is its position.
    for (int t = 0; response != nullptr && t < length && nonZero < 2; ++t)
        if (response[t] != 0.0f)
        {
            ++nonZero;
            last = t;
        }
    if (response == nullptr || nonZero < 2)
    {
        singleTap = true;
        tapDelay = nonZero == 0 ? 0 : last;
        tapValue = nonZero == 0 ? 0.0f : response[last];
        // From here on the boundaries no longer feed the ring, so the next multi-tap response must
        // rebuild it.
        spectraCurrent = false;
        // The count is still recorded: 0 would make takeInputBlock treat the response as not
        // loaded, and rebuildInputSpectra uses it to decide how much history to keep.
        numSegments = segments;
        return;
    }
    singleTap = false;

    auto* work = transformBuffer.data();
    // A power of two: scaling by it is exact, so the output is what scaling it would give.
    constexpr float inverseScale = 1.0f / static_cast<float> (fftSize);
    for (int s = 0; s < segments; ++s)
    {
        // The partition fills only the first half of the transform and the rest must be zero, so
        // that circular wrap-around falls into the half of the output that is discarded. Clearing
        // for each partition also pads a short last one: a length of 300 gives 128, 128 and 44
        // taps.
        std::fill (transformBuffer.begin(), transformBuffer.end(), 0.0f);
        const int first = s * blockSize;
        const int count = std::max (0, std::min (blockSize, length - first));
        if (response != nullptr && count > 0)
            std::memcpy (work, response + first, static_cast<size_t> (count) * sizeof (float));
        auto* spectrum = segmentBase() + static_cast<size_t> (s) * spectrumStride;
        forward (work, spectrum);
        for (int b = 0; b < spectrumStride; ++b)
            spectrum[b] *= inverseScale;
    }

    if (! spectraCurrent)
        rebuildInputSpectra (segments);
    else if (segments != numSegments)
    {
        // Keep the newest input spectra in age order, the newest in the last slot, so that the
        // new partitions meet the input the old ones were working on.
        const int keep = std::min (segments, numSegments);
        const int oldCount = numSegments;
        const auto ringFloats = static_cast<size_t> (maxSegments) * spectrumStride;

        for (int c = 0; c < numChannels; ++c)
        {
            auto* ring = inputBase() + static_cast<size_t> (c) * ringFloats;

            for (int age = 0; age < keep; ++age)
            {
                // ringIndex is the next slot to write, so the newest spectrum lies just before it.
                // The second remainder is needed because the first can be negative: with 3 slots
                // and ringIndex 1, ages 0, 1 and 2 come from slots 0, 2 and 1.
                const int from = ((ringIndex - 1 - age) % oldCount + oldCount) % oldCount;
                // Reordering goes through staging because source and destination slots lie in the
                // same ring and would overwrite one another.
                std::memcpy (staging.data() + static_cast<size_t> (segments - 1 - age) * spectrumStride,
                             ring + static_cast<size_t> (from) * spectrumStride, spectrumStride * sizeof (float));
            }

            std::fill_n (staging.data(), static_cast<size_t> (segments - keep) * spectrumStride, 0.0f);
            std::memcpy (ring, staging.data(), static_cast<size_t> (segments) * spectrumStride * sizeof (float));
        }

        numSegments = segments;
        // lastRingIndex needs no update here: the pending outputs were settled above, and the next
        // boundary sets it before another output is owed.
        ringIndex = 0;
    }
}

// Takes any numSamples, independent of blockSize. channels must hold numChannels valid pointers
// even when outputChannels is smaller: the further channels are still read, so their history stays
// current, but their samples are left as they are.
void SyncConvolver::process (float* const* channels, int numSamples, int outputChannels) noexcept
{
    if (channels == nullptr || fft == nullptr)
        return;
    outputChannels = juce::jlimit (0, numChannels, outputChannels);

    int done = 0;
    while (done < numSamples)
    {
        // Never crosses a block boundary. With 128-sample blocks, fillPos 100 and 300 samples, the
        // chunks are 28, 128, 128 and 16, with three boundaries and fillPos 16 at the end.
        const int chunk = std::min (numSamples - done, blockSize - fillPos);

        for (int c = 0; c < numChannels; ++c)
        {
            float* samples = channels[c] + done;
            float* gather = inputBlock.data() + static_cast<size_t> (c) * blockSize + fillPos;
            // The input has to be saved before the output is written over the same samples.
            std::memcpy (gather, samples, static_cast<size_t> (chunk) * sizeof (float));
            if (c >= outputChannels)
                continue;
            // The whole block is computed on first use, even when a channel is first asked for in
            // the middle of a block; playing then starts at fillPos.
            if (outputPending[static_cast<size_t> (c)] != 0)
                computeOutputBlock (c);
            const float* play = outputBlock.data() + static_cast<size_t> (c) * blockSize + fillPos;
            std::memcpy (samples, play, static_cast<size_t> (chunk) * sizeof (float));
        }

        fillPos += chunk;
        done += chunk;

        if (fillPos == blockSize)
        {
            takeInputBlock();
            fillPos = 0;
        }
    }
}

// Settles all channels, including those not being output, because one may still be asked for later
// in the current block, after the response it was due under is gone.
void SyncConvolver::computePendingOutputs() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        if (outputPending[static_cast<size_t> (c)] != 0)
            computeOutputBlock (c);
}

// The block boundary: inputBlock must be full for all channels. Only the forward transform is done
// here, while the sum over partitions waits for computeOutputBlock.
void SyncConvolver::takeInputBlock() noexcept
{
    // A block still owed is given up: its 128 samples have been played without being asked for.
    std::fill (outputPending.begin(), outputPending.end(), 0);
    // With no response loaded the input is not recorded either, so a first response never meets
    // input from before it was loaded.
    if (numSegments == 0)
    {
        std::fill (outputBlock.begin(), outputBlock.end(), 0.0f);
        return;
    }

    // Advancing first makes age 0 the new block, which replaces the oldest one in the history.
    historySlot = (historySlot + 1) % historyBlocks;
    for (int c = 0; c < numChannels; ++c)
        std::memcpy (historyBlock (c, 0), inputBlock.data() + static_cast<size_t> (c) * blockSize,
                     blockSize * sizeof (float));

    if (singleTap)
    {
        std::fill (outputPending.begin(), outputPending.end(), 1);
        spectraCurrent = false;
        return;
    }

    const auto ringFloats = static_cast<size_t> (maxSegments) * spectrumStride;
    for (int c = 0; c < numChannels; ++c)
    {
        auto* window = inputWindow.data() + static_cast<size_t> (c) * fftSize;
        std::memmove (window, window + blockSize, blockSize * sizeof (float));
        std::memcpy (window + blockSize, inputBlock.data() + static_cast<size_t> (c) * blockSize, blockSize * sizeof (float));

        auto* ring = inputBase() + static_cast<size_t> (c) * ringFloats;
        // Overwrites the oldest spectrum. The ring then stays unchanged until the next boundary
        // unless loadResponse runs, and that settles the owed outputs first, so a late
        // computeOutputBlock still sees the right input.
        forward (window, ring + static_cast<size_t> (ringIndex) * spectrumStride);
        outputPending[static_cast<size_t> (c)] = 1;
    }

    // computeOutputBlock needs the slot just written, while ringIndex already points to the next
    // one.
    lastRingIndex = ringIndex;
    // Wraps at the current partition count, not at maxSegments: only the first numSegments slots
    // are in use.
    ringIndex = (ringIndex + 1) % numSegments;
}

namespace
{
// A compiler vector type of Width floats, 16 bytes for 4 and 32 for 8, whose operators work lane
// by lane.
template <int Width>
struct LanesOf
{
    typedef float Type __attribute__ ((vector_size (Width * sizeof (float))));
};

// Going through memcpy puts no alignment demand on p, which matters because the accumulator is not
// padded for alignment as the spectrum buffers are.
template <typename Lanes>
__attribute__ ((always_inline)) inline void load (Lanes& v, const float* p) noexcept
{
    std::memcpy (&v, p, sizeof v);
}

template <typename Lanes>
__attribute__ ((always_inline)) inline void store (float* p, Lanes v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// The sum over partitions for bins [0, 16 * (numBins / 16)), newest input spectrum with the
// first partition. Sixteen bins at a time stay in registers across all partitions; each bin still
// adds its partitions one after the other in the same order, with separate multiplies and adds,
// so the sums are the ones a bin-by-bin loop gives, whatever the lane width.
template <int Width, int binStride = SyncConvolver::binStride, int stride = SyncConvolver::spectrumStride>
__attribute__ ((always_inline)) inline int sumPartitions (const float* segments, const float* ring, int numSegments, int newestSlot, float* accRe,
                          float* accIm) noexcept
{
    using Lanes = typename LanesOf<Width>::Type;
    // numBins is the same for both layouts the callers use; only the two strides differ, the
    // distance from real to imaginary parts and that from one spectrum to the next.
    constexpr int numBins = SyncConvolver::numBins;
    constexpr int group = 16;
    constexpr int vectors = group / Width;
    int k = 0;
    for (; k + group <= numBins; k += group)
    {
        Lanes re[vectors] {}, im[vectors] {};
        // Partition j must meet the input j blocks old, so the slot walks backwards from the
        // newest and wraps: with 4 segments and newestSlot 1 the order is 1, 0, 3, 2.
        int slot = newestSlot;
        for (int j = 0; j < numSegments; ++j)
        {
            const float* hRe = segments + static_cast<size_t> (j) * stride + k;
            const float* hIm = hRe + binStride;
            const float* xRe = ring + static_cast<size_t> (slot) * stride + k;
            const float* xIm = xRe + binStride;
            slot = slot == 0 ? numSegments - 1 : slot - 1;

            for (int v = 0; v < vectors; ++v)
            {
                const auto o = v * Width;
                Lanes hr, hi, xr, xi;
                load (hr, hRe + o);
                load (hi, hIm + o);
                load (xr, xRe + o);
                load (xi, xIm + o);
                // The complex product of response and input bin, which in the frequency domain is
                // the partition's convolution.
                re[v] += hr * xr - hi * xi;
                im[v] += hr * xi + hi * xr;
            }
        }
        for (int v = 0; v < vectors; ++v)
        {
            store (accRe + k + v * Width, re[v]);
            store (accIm + k + v * Width, im[v]);
        }
    }
    return k;
}

#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(SORBEL_SANITIZER_BUILD)
 // Other builds leave the macro undefined and use the four-lane pass alone.
 #define SORBEL_CONVOLVER_AVX 1
template <int binStride, int stride>
__attribute__ ((target ("avx"))) int sumPartitionsWide (const float* segments, const float* ring, int numSegments,
                                                       int newestSlot, float* accRe, float* accIm) noexcept
{
    // sumPartitions is always inlined, so its eight-lane arithmetic is compiled under this
    // function's avx target.
    return sumPartitions<8, binStride, stride> (segments, ring, numSegments, newestSlot, accRe, accIm);
}

// The same sums with fused multiply-adds: each bin still adds its partitions one after the other
// in the same order, each product unrounded, so the sums differ from the unfused ones by float
// rounding only.
template <int binStride, int stride>
__attribute__ ((target ("avx2,fma"))) int sumPartitionsFused (const float* segments, const float* ring, int numSegments,
                                                             int newestSlot, float* accRe, float* accIm) noexcept
{
    constexpr int numBins = SyncConvolver::numBins;
    constexpr int vectors = 2;
    int k = 0;
    for (; k + 8 * vectors <= numBins; k += 8 * vectors)
    {
        __m256 re[vectors], im[vectors];
        for (int v = 0; v < vectors; ++v)
            re[v] = im[v] = _mm256_setzero_ps();
        int slot = newestSlot;
        for (int j = 0; j < numSegments; ++j)
        {
            const float* hRe = segments + static_cast<size_t> (j) * stride + k;
            const float* hIm = hRe + binStride;
            const float* xRe = ring + static_cast<size_t> (slot) * stride + k;
            const float* xIm = xRe + binStride;
            slot = slot == 0 ? numSegments - 1 : slot - 1;

            for (int v = 0; v < vectors; ++v)
            {
                const auto hr = _mm256_loadu_ps (hRe + 8 * v), hi = _mm256_loadu_ps (hIm + 8 * v);
                const auto xr = _mm256_loadu_ps (xRe + 8 * v), xi = _mm256_loadu_ps (xIm + 8 * v);
                // Two fused steps on the running sum: first hr * xr is added, then hi * xi is
                // taken away. The unfused pass forms that difference first and then adds it.
                re[v] = _mm256_fnmadd_ps (hi, xi, _mm256_fmadd_ps (hr, xr, re[v]));
                im[v] = _mm256_fmadd_ps (hi, xr, _mm256_fmadd_ps (hr, xi, im[v]));
            }
        }
        for (int v = 0; v < vectors; ++v)
        {
            _mm256_storeu_ps (accRe + k + 8 * v, re[v]);
            _mm256_storeu_ps (accIm + k + 8 * v, im[v]);
        }
    }
    return k;
}

// The fused sums sixteen lanes wide: every bin still goes through the same fused multiply-adds in
// the same order, so the sums are the eight-lane pass's to the bit.
template <int binStride, int stride>
__attribute__ ((target ("avx512f"))) int sumPartitionsFused16 (const float* segments, const float* ring, int numSegments,
                                                              int newestSlot, float* accRe, float* accIm) noexcept
{
    constexpr int numBins = SyncConvolver::numBins;
    constexpr int vectors = 2;
    int k = 0;
    // Takes 32 bins a round, so it covers what the narrower passes do only while numBins / 16 is
    // even, as it is with 128-sample blocks: four rounds, bins 0 to 127.
    for (; k + 16 * vectors <= numBins; k += 16 * vectors)
    {
        __m512 re[vectors], im[vectors];
        for (int v = 0; v < vectors; ++v)
            re[v] = im[v] = _mm512_setzero_ps();
        int slot = newestSlot;
        for (int j = 0; j < numSegments; ++j)
        {
            const float* hRe = segments + static_cast<size_t> (j) * stride + k;
            const float* hIm = hRe + binStride;
            const float* xRe = ring + static_cast<size_t> (slot) * stride + k;
            const float* xIm = xRe + binStride;
            slot = slot == 0 ? numSegments - 1 : slot - 1;

            for (int v = 0; v < vectors; ++v)
            {
                const auto hr = _mm512_loadu_ps (hRe + 16 * v), hi = _mm512_loadu_ps (hIm + 16 * v);
                const auto xr = _mm512_loadu_ps (xRe + 16 * v), xi = _mm512_loadu_ps (xIm + 16 * v);
                re[v] = _mm512_fnmadd_ps (hi, xi, _mm512_fmadd_ps (hr, xr, re[v]));
                im[v] = _mm512_fmadd_ps (hi, xr, _mm512_fmadd_ps (hr, xi, im[v]));
            }
        }
        for (int v = 0; v < vectors; ++v)
        {
            _mm512_storeu_ps (accRe + k + 16 * v, re[v]);
            _mm512_storeu_ps (accIm + k + 16 * v, im[v]);
        }
    }
    return k;
}

// The available passes from narrowest to widest; fused and fused16 give equal sums, as do narrow
// and wide.
enum class PartitionLanes
{
    narrow,
    wide,
    fused,
    fused16
};

PartitionLanes widestLanes() noexcept
{
    // Tested from the widest down, so the first match wins. Being a function static, the result is
    // worked out on the first call and only read afterwards.
    static const auto widest = sorbel::processorHasAvx512() && sorbel::processorHasAvx2AndFma()
                                   ? PartitionLanes::fused16
                               : sorbel::processorHasAvx2AndFma() ? PartitionLanes::fused
                               : sorbel::processorHasAvx()        ? PartitionLanes::wide
                                                                            : PartitionLanes::narrow;
    return widest;
}
#endif
} // namespace

namespace
{
// Bins 0 .. 16 * (numBins / 16) - 1 of the partition sum, in the widest passes this CPU runs.
template <int binStride, int stride>
int sumPartitionsVector (const float* segments, const float* ring, int numSegments, int newestSlot, float* accRe,
                         float* accIm) noexcept
{
#if SORBEL_CONVOLVER_AVX
    const auto lanes = widestLanes();
    if (lanes == PartitionLanes::fused16)
        return sumPartitionsFused16<binStride, stride> (segments, ring, numSegments, newestSlot, accRe, accIm);
    if (lanes == PartitionLanes::fused)
        return sumPartitionsFused<binStride, stride> (segments, ring, numSegments, newestSlot, accRe, accIm);
    if (lanes == PartitionLanes::wide)
        return sumPartitionsWide<binStride, stride> (segments, ring, numSegments, newestSlot, accRe, accIm);
#endif
    // Four lanes are the fallback when no wider pass was compiled in or the processor supports
    // none of them.
    return sumPartitions<4, binStride, stride> (segments, ring, numSegments, newestSlot, accRe, accIm);
}
} // namespace

// Writes the sum over all partitions of response times input spectrum, overwriting accRe and
// accIm. newestSlot is the ring slot that meets partition 0 and must lie in 0 .. numSegments - 1.
void sumPartitionSpectra (const float* segments, const float* ring, int numSegments, int newestSlot, float* accRe,
                          float* accIm) noexcept
{
    constexpr int numBins = SyncConvolver::numBins;
    constexpr int binStride = SyncConvolver::binStride;
    constexpr int spectrumStride = SyncConvolver::spectrumStride;
    int k = sumPartitionsVector<binStride, spectrumStride> (segments, ring, numSegments, newestSlot, accRe, accIm);

    // Finishes the bins that do not fill a group of sixteen, from the count the vector pass
    // returned; with 128-sample blocks that leaves the Nyquist bin at index 128.
    for (; k < numBins; ++k)
    {
        float re = 0.0f, im = 0.0f;
        int slot = newestSlot;
        for (int j = 0; j < numSegments; ++j)
        {
            const float* h = segments + static_cast<size_t> (j) * spectrumStride;
            const float* x = ring + static_cast<size_t> (slot) * spectrumStride;
            slot = slot == 0 ? numSegments - 1 : slot - 1;
            re += h[k] * x[k] - h[binStride + k] * x[binStride + k];
            im += h[k] * x[binStride + k] + h[binStride + k] * x[k];
        }
        accRe[k] = re;
        accIm[k] = im;
    }
}

// The same sum for spectra stored without gaps: blockSize real parts directly followed by
// blockSize imaginary parts, with the Nyquist values in arrays of their own, one per partition or
// ring slot. The accumulators need room for blockSize + 1 values each.
void sumPackedPartitionSpectra (const float* segments, const float* segmentNyquist, const float* ring, const float* ringNyquist,
                                int numSegments, int newestSlot, float* accRe, float* accIm) noexcept
{
    constexpr int packedBins = SyncConvolver::blockSize;
    static_assert (16 * (SyncConvolver::numBins / 16) == packedBins, "the vector passes cover the packed bins exactly");
    // The returned count is ignored, which is right only because the pass ends exactly at the
    // packed bins, as asserted above.
    sumPartitionsVector<packedBins, 2 * packedBins> (segments, ring, numSegments, newestSlot, accRe, accIm);

    // The Nyquist bin is real in every spectrum: each partition adds its product of the real
    // parts (the products of the zero imaginary parts take nothing away from it), the imaginary
    // part stays zero.
    float re = 0.0f;
    int slot = newestSlot;
    for (int j = 0; j < numSegments; ++j)
    {
        re += segmentNyquist[j] * ringNyquist[slot];
        slot = slot == 0 ? numSegments - 1 : slot - 1;
    }
    accRe[packedBins] = re;
    accIm[packedBins] = 0.0f;
}

// Fills the channel's output block from the state left by the last boundary. It uses whichever
// response is loaded now, which is why loadResponse settles the owed blocks before changing
// anything.
void SyncConvolver::computeOutputBlock (int c) noexcept
{
    outputPending[static_cast<size_t> (c)] = 0;

    if (singleTap)
    {
        // Output sample i of the block is tapValue times the input tapDelay samples before
        // sample i of the newest input block.
        auto* out = outputBlock.data() + static_cast<size_t> (c) * blockSize;
        const auto v = tapValue;
        for (int i = 0; i < blockSize;)
        {
            // A negative position lies in an older block, and age rounds up to find which. With a
            // delay of 200, i = 0 gives position -200, age 327 / 128 = 2 and offset 56, so 72
            // samples are copied; then i = 72 gives -128, age 1, offset 0 and the remaining 56.
            // Each run stops at the end of its source block because the next block need not follow
            // it in memory.
            const int position = i - tapDelay;
            const int age = position >= 0 ? 0 : (blockSize - 1 - position) / blockSize;
            const int within = position + age * blockSize;
            const int count = std::min (blockSize - i, blockSize - within);
            const float* source = historyBlock (c, age) + within;
            for (int j = 0; j < count; ++j)
                out[i + j] = v * source[j];
            i += count;
        }
        return;
    }

    const auto ringFloats = static_cast<size_t> (maxSegments) * spectrumStride;
    // Rings are spaced by maxSegments, whatever the current count, so a channel's ring does not
    // move when the response length changes.
    const auto* ring = inputBase() + static_cast<size_t> (c) * ringFloats;
    // All channels share this accumulator. It needs no clearing, since the sum overwrites each
    // bin, but channels must be computed one after another.
    float* accRe = accumulator.data();
    float* accIm = accumulator.data() + binStride;
    sumPartitionSpectra (segmentBase(), ring, numSegments, lastRingIndex, accRe, accIm);

    // The response's spectra carry the 1/fftSize the transform leaves out; overlap-save keeps the
    // second half.
    fft->inverseUnscaledSecondHalf (accRe, accIm, outputBlock.data() + static_cast<size_t> (c) * blockSize);
}
} // namespace sorbel
