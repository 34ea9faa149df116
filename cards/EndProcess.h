#pragma once

#include <functional>

// Ends the process at once with exit code 0, through the platform layer beside it: no window's close handler runs again.
[[noreturn]] void EndProcess();

// Tests replace the ending; the replacement must not return (it throws).
void setEndProcessHook(std::function<void()> hook);
