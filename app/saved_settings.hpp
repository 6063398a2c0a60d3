#pragma once
// Reading saved values that may have been edited by hand or written by
// another version: each reader gives nothing when the value is missing or is
// not what it should be, and the caller falls back to its default.

#include <QVariant>
#include <optional>

namespace saved {

// A whole number stored as a number or as decimal text.
std::optional<long long> Integer(const QVariant& value);
// A whole number in [low, high]; nothing when outside.
std::optional<int> IntegerIn(const QVariant& value, int low, int high);
// A whole number clamped into [low, high].
std::optional<int> IntegerClamped(const QVariant& value, int low, int high);
// A text; nothing for a list or any other kind of value.
std::optional<QString> Text(const QVariant& value);

} // namespace saved
