#pragma once

// What the processor offers beyond the x86-64 baseline (SSE2), asked once per process. Code
// built for more (a function with a target attribute) is only called when these say so. Any
// thread, lock-free after the first call.
namespace sorbel::platform
{
bool processorHasAvx() noexcept;
bool processorHasAvx2() noexcept;
bool processorHasAvx2AndFma() noexcept;
bool processorHasAvx512() noexcept;  // AVX-512 Foundation, with the operating system's support for its registers
bool processorHasAvx512Vl() noexcept;  // the same with the vector-length extension: 128-bit forms with all 32 registers
} // namespace sorbel::platform
