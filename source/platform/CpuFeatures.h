#pragma once

// What the processor offers beyond the x86-64 baseline (SSE2), asked once per process. Code
// built for more (a function with a target attribute) is only called when these say so. Any
// thread, lock-free after the first call.
namespace sorbel::platform
{
bool processorHasAvx() noexcept;
bool processorHasAvx2AndFma() noexcept;
} // namespace sorbel::platform
