/*
 * Builds a simulated computer from its family number by searching one constant table that pairs
 * each number with a factory. The overload with an identity builds on the plain one, and the list
 * of families is read from the same table, so a new row reaches all of them.
 */
#include "sim/simulated_computer.hpp"
#include "sim/type1_computer.hpp"
#include "sim/type2_computer.hpp"
#include "sim/type3_computer.hpp"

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
    {2, &Make<Type2Computer>},
    {3, &Make<Type3Computer>},
};

} // namespace

std::unique_ptr<SimulatedComputer> MakeComputer(int family, Faults faults)
{
    for (const Family& f : kFamilies)
        if (f.number == family) return f.make(faults);
    return nullptr;
}

std::unique_ptr<SimulatedComputer> MakeComputer(int family, const std::vector<std::uint8_t>& identity, Faults faults)
{
    std::unique_ptr<SimulatedComputer> computer = MakeComputer(family, faults);
    // An empty identity keeps the one the computer was made with. A refused one discards the new
    // computer, so the caller gets null just as for an unknown family.
    if (computer && !identity.empty() && !computer->SetIdentity(identity)) return nullptr;
    return computer;
}

std::vector<int> SimulatedFamilies()
{
    std::vector<int> out;
    for (const Family& f : kFamilies) out.push_back(f.number);
    return out;
}

} // namespace sim
