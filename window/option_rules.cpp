/*
 * Keeps the option boxes consistent: Change stores the requested state first, then adjusts the
 * other items through Set, which calls the view only for real changes. While those rules run,
 * rulesActive_ makes a Change coming back from the view a plain store, so the rules do not
 * recurse. Snapshot turns the stored states into erase options.
 */
#include "window/option_rules.hpp"

namespace window {

OptionStates::OptionStates()
{
    for (int item : {kClearHistory, kClearPersonal, kClearProfile}) states_[static_cast<std::size_t>(item)] = check_state::Checked;
}

int OptionStates::State(int item) const
{
    if (item < 0 || item >= kOptionItems) return check_state::Unchecked;
    return states_[static_cast<std::size_t>(item)].load();
}

void OptionStates::Set(int item, int state)
{
    auto& slot = states_[static_cast<std::size_t>(item)];
    if (slot.load() == state) return;
    slot = state;
    if (viewUpdate_) viewUpdate_(item, state);
}

void OptionStates::Change(int item, int newState)
{
    if (item < 0 || item >= kOptionItems) return;
    if (rulesActive_) {
        // A change the rules themselves made, coming back from the view.
        Set(item, newState);
        return;
    }
    if (State(item) == newState) return;
    Set(item, newState);

    rulesActive_ = true;
    if (item != kFactoryNew) {
        // Set bypasses the restoring branch below, so unticking one clearing item while "Factory
        // New" is checked leaves the other two checked.
        if (newState != check_state::Checked) Set(kFactoryNew, check_state::Unchecked);
    } else if (newState == check_state::Checked) {
        for (int i = kClearHistory; i <= kClearProfile; ++i) {
            // Saved before it is overwritten: with history unchecked, checking and then unchecking
            // "Factory New" leaves history unchecked again.
            saved_[static_cast<std::size_t>(i)] = State(i);
            Set(i, check_state::Checked);
        }
    } else {
        for (int i = kClearHistory; i <= kClearProfile; ++i) Set(i, saved_[static_cast<std::size_t>(i)]);
    }
    for (int i = kClearHistory; i <= kClearProfile; ++i)
        if (State(i) != check_state::Checked) Set(kFactoryNew, check_state::Unchecked);
    rulesActive_ = false;
}

EraseOptions OptionStates::Snapshot() const
{
    auto chosen = [this](int item) { return State(item) == check_state::Checked; };
    return EraseOptions{chosen(kClearHistory), chosen(kClearPersonal), chosen(kClearProfile), chosen(kFactoryNew)};
}

EraseOptions WithFactoryRule(EraseOptions chosen)
{
    // Without the factory option the three flags pass through unchanged.
    if (chosen.factoryNew) chosen.clearHistory = chosen.clearPersonal = chosen.clearProfile = true;
    return chosen;
}

} // namespace window
