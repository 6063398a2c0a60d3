/*
 * Checks the stored type of a QVariant before converting it, so that other kinds of value are
 * refused and not converted. Both range readers build on Integer and differ only in what they do
 * outside the range.
 */
#include "app/saved_settings.hpp"

#include <algorithm>

namespace saved {

std::optional<long long> Integer(const QVariant& value)
{
    bool ok = false;
    long long number = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = value.toLongLong(&ok);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // The whole text must be a decimal number: "42" is read, "0x2A" and "42px" are not.
        number = value.toString().toLongLong(&ok, 10);
        break;
    default:
        break;
    }
    if (!ok) return std::nullopt;
    return number;
}

std::optional<int> IntegerIn(const QVariant& value, int low, int high)
{
    const auto number = Integer(value);
    if (!number || *number < low || *number > high) return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<int> IntegerClamped(const QVariant& value, int low, int high)
{
    const auto number = Integer(value);
    if (!number) return std::nullopt;
    // Clamped before the cast, so that 5000000000 with a high of 100 gives 100 and not an
    // overflowed int; low must not exceed high.
    return static_cast<int>(std::clamp<long long>(*number, low, high));
}

std::optional<QString> Text(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

} // namespace saved
