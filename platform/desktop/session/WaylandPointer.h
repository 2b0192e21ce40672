// The pointer in a Wayland session. The compositor shows a client the pointer only over that
// client's own surfaces; through XWayland the X server sees it over X windows and keeps it,
// frozen, where it last left one. Where it is, as far as the widget can know.
#pragma once

#include "platform/Types.h"

namespace platform::desktop {

struct SessionKind;

// Once the toolkit is up: in a Wayland session, the pointer is followed onto and off the
// widget's windows from then on.
void FollowPointerInSession(const SessionKind& session);
bool InWaylandSession();

// Where the pointer is, in a Wayland session: `x11` is where the X server has it (through
// XWayland; ignored natively). Where it cannot be seen (natively away from the widget's
// windows; through XWayland while the X server still has it on a window of ours it left), it
// is somewhere else: a place on no screen, which nothing takes for the widget's.
POINTAPI PointerInSession(const POINTAPI* x11);

}  // namespace platform::desktop
