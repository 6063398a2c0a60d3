#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/virtual_line.hpp"
#include "sim/type2_computer.hpp"

using Bytes = std::vector<std::uint8_t>;
