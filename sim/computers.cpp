#include "sim/simulated_computer.hpp"
#include "sim/type1_computer.hpp"

namespace sim {

namespace {

struct Family {
    int number;
    std::unique_ptr<SimulatedComputer> (*make)(Faults);
};

template <typename Computer>
std::unique_ptr<SimulatedComputer> Make(Faults faults)
{
    return std::make_unique<Computer>(faults);
}

// One row per simulated family.
constexpr Family kFamilies[] = {
    {1, &Make<Type1Computer>},
};

} // namespace

std::unique_ptr<SimulatedComputer> MakeComputer(int family, Faults faults)
{
    for (const Family& f : kFamilies)
        if (f.number == family) return f.make(faults);
    return nullptr;
}

std::vector<int> SimulatedFamilies()
{
    std::vector<int> out;
    for (const Family& f : kFamilies) out.push_back(f.number);
    return out;
}

} // namespace sim
