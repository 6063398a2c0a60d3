#pragma once
// A type 3 computer on a virtual line, with the run controller in front of it.

#include "run_bench.hpp"
#include "sim/type3_computer.hpp"

using Type3Bench = RunBench<sim::Type3Computer, 2>;
