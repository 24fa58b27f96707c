#pragma once

namespace e2e
{
// Prints, as shell assignments, where the controls the end-to-end runs play sit in the editor
// at 100 % (design units are pixels there), as the editor itself lays them out: centres as
// "(x y)", areas as "(x y width height)". Returns 1 when a control was not found.
int printLayout();
} // namespace e2e
