#pragma once

// How long the desktop has had no keyboard or pointer input, from what the desktop offers.

#include "clock/spantext.h"

#include <QString>
#include <memory>
#include <optional>

namespace tavrino {

class IdleSource {
public:
    virtual ~IdleSource() = default;
    // The time since the last input; nothing when it cannot be told just now.
    virtual std::optional<Span> idle() = 0;
};

// The source of the desktop the application runs on, or nothing, with `whyNot` saying why.
// `awayAfter` is the idleness asked about: a source told by the desktop only past such a time
// tells it at least that exactly. Needs the application object.
std::unique_ptr<IdleSource> openIdleSource(Span awayAfter, QString& whyNot);

} // namespace tavrino
