#pragma once
// A moment as the files write it: UTC to the millisecond, as in
// "2026-12-15T16:49:17.123Z".

#include <chrono>
#include <string>

std::string UtcText(std::chrono::system_clock::time_point t);
