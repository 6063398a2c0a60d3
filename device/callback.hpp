#pragma once
// One-argument callbacks bound either to a plain function or to a member
// function of an object.

#include <functional>

namespace Callback {

template <typename Arg>
class Callback_1 {
public:
    Callback_1() = default;

    static Callback_1 Function(void (*fn)(Arg))
    {
        Callback_1 cb;
        if (fn) cb.target_ = fn;
        return cb;
    }

    template <typename Object>
    static Callback_1 Member(Object* object, void (Object::*member)(Arg))
    {
        Callback_1 cb;
        cb.target_ = [object, member](Arg a) { (object->*member)(a); };
        return cb;
    }

    void operator()(Arg a) const
    {
        if (target_) target_(a);
    }

private:
    std::function<void(Arg)> target_;
};

} // namespace Callback
