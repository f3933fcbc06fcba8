#include "idleasking.h"

namespace tavrino {

void IdleAsking::answered(Span atBoot, std::optional<Span> idle, Span threshold)
{
    if (!idle || *idle < Span{0} || *idle >= threshold)
        nextBoot_ = atBoot; // asked again at the next tick
    else
        nextBoot_ = atBoot + (threshold - *idle);
}

} // namespace tavrino
