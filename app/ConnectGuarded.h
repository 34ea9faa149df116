#pragma once

#include "app/AppError.h"

#include <QObject>

#include <type_traits>

// Connects a signal to an event handler that runs through the failure boundary (guarded): a
// member function of the receiver, or any callable. The signal's arguments are not passed on.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection connectGuarded(Sender* sender, Signal signal, Receiver* receiver, Handler handler)
{
    if constexpr (std::is_member_function_pointer_v<Handler>)
        return QObject::connect(sender, signal, receiver,
                                [receiver, handler] { guarded([receiver, handler] { (receiver->*handler)(); }); });
    else
        return QObject::connect(sender, signal, receiver, [handler] { guarded([&handler] { handler(); }); });
}
