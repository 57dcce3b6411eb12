#include "app/tables.h"

#include "assets/sounds.h"
#include "assets/textures.h"

namespace mv {

// Start-up order matters: the first-use noise textures are made here, before any level seeds
// the random stream, so both ends of an online run stay in step.
void build_game_tables() {
    make_startup_textures();
    init_sounds();
}

}  // namespace mv
