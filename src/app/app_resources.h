#pragma once
// Registers the embedded icons. The resources live in a static library, whose
// initialiser the linker would otherwise drop.
void init_app_resources();
