#pragma once
// A type 1 computer on a virtual line, with the run controller in front of it.

#include "run_bench.hpp"
#include "sim/type1_computer.hpp"

using Type1Bench = RunBench<sim::Type1Computer, 0>;
