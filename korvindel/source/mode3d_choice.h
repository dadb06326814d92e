// The 3D mode panel's choice as values: which radio button shows a source's mode, and which
// mode a button stands for. Accepting the choice re-plans the target (planning's
// On3DModeAccepted).
#pragma once

#include <optional>

namespace korvindel::source {

enum class Mode3dButton { k2D, kSbs, kTab, kMvc };

// The button switched on for `mode3d` (the job's codes count too: 2 shows side-by-side);
// nothing for a value the panel does not know.
std::optional<Mode3dButton> ButtonFor3DMode(int mode3d);

// MODE after a button is pressed: 0, 1, 3 or 10.
int ModeOfButton(Mode3dButton button);

}  // namespace korvindel::source
