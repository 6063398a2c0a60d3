#pragma once
// A type 2 computer on a virtual line, with the run controller in front of it.

#include "run_bench.hpp"
#include "sim/type2_computer.hpp"

using Type2Bench = RunBench<sim::Type2Computer, 1>;
