/*
 * Holds the game's pixel drawings as rows of letters with a palette each, and gathers them into
 * the map ART during static initialization. Small builder functions cover drawings that differ
 * only in a colour, such as potions and arrows; the others are written out in build_art. Nothing
 * here is scaled or turned into pixels: a letter means whatever the palette of its own drawing
 * says, and a letter without a palette entry becomes transparent when pixel_img paints it.
 */
#include "assets/art.h"

namespace mv {
namespace {

// build_art copies this palette into the weapon images that name it, so it has to stay above ART:
// objects in one source file are initialized in the order they are defined, and a palette defined
// below would not be constructed yet when build_art ran.
const Palette WEAPON_PAL = {{'s', "#c8ccd8"}, {'g', "#ffd23a"}, {'b', "#6b4a2f"}, {'p', "#4a7de8"}};

// Every potion shares one flask; only the fill and its highlight change.
PixelArt potion(const char* fill, const char* highlight) {
    // The fill starts at the seventh row, with k above it as empty glass. The highlight is a block
    // of two by two pixels in the left half, so it needs a colour that differs from the fill to
    // show.
    return {{
        "................",
        "......xxxx......",
        "......xkkx......",
        "......xkkx......",
        ".....xkkkkx.....",
        "....xvkkkkvx....",
        "...xvrrrrrrvx...",
        "..xvrrhhrrrrvx..",
        "..xvrrhhrrrrvx..",
        "..xvrrrrrrrrvx..",
        "..xvrrrrrrrrvx..",
        "...xvrrrrrrvx...",
        "....xvvvvvvx....",
        ".....xxxxxx.....",
        "................",
        "................",
    }, {{'x', _OUT}, {'k', "#cfd8e8"}, {'v', "#8a94a8"}, {'r', fill}, {'h', highlight}}};
}

// Hotbar arrow, tip to the upper right.
PixelArt arrow_icon(const char* tip) {
    return {{
        "................",
        "...........ssss.",
        "............sss.",
        "............bss.",
        "...........b..s.",
        "..........b.....",
        ".........b......",
        "........b.......",
        ".......b........",
        "......b.........",
        "...ffb..........",
        "..ffbf..........",
        ".ffbff..........",
        ".fbff...........",
        ".bff............",
        "................",
    }, {{'b', "#8a6a3a"}, {'f', "#d8d4c4"}, {'s', tip}}};
}

// The arrow in flight, seen from the side.
PixelArt arrow_sprite(const char* tip) {
    // Nine by three pixels with the feathers on the left and the tip on the right, so the unturned
    // picture points right.
    return {{"f.......s", "fbbbbbbss", "f.......s"}, {{'b', "#8a6a3a"}, {'f', "#e8e0d0"}, {'s', tip}}};
}

// The rat hole with and without the eyes: the empty one paints them as part of the dark.
PixelArt rat_hole(const char* eyes) {
    return {{
        "................",
        "................",
        "................",
        "................",
        ".....ssssss.....",
        "...sssbbbbsss...",
        "..ssbbbbbbbbss..",
        "..sbbbbbbbbbbs..",
        ".ssbbebbbbebbss.",
        ".sbbbbbbbbbbbbs.",
        "ssbbbbbbbbbbbbss",
        "ssbbbbbbbbbbbbss",
    }, {{'s', "#5a544c"}, {'b', "#050403"}, {'e', eyes}}};
}

// Takes its argument by value, so the source drawing stays as it is. Assigning a string from its
// own reverse iterators works because assign builds a temporary string from the range first;
// ".yyoy..." becomes "...yoyy.".
PixelArt mirrored(PixelArt a) {
    for (auto& row : a.rows) row.assign(row.rbegin(), row.rend());
    return a;
}

std::map<std::string, PixelArt> build_art() {
    std::map<std::string, PixelArt> art;

    // In each literal the first inner list holds the rows and the second the palette. All rows of
    // a drawing need the same length, since pixel_img takes the width from the first one; here
    // that is 16.
    art["brot"] = {{
        "................",
        "................",
        "................",
        ".....xxxxxxxx...",
        "...xxllllllllxx.",
        "..xlwwllwwllwwlx",
        ".xlbdwwbdwwbdwwx",
        ".xbbbddbbddbbddx",
        ".xbbbbbbbbbbbbbx",
        ".xbbbbbbbbbbbbdx",
        ".xdbbbbbbbbbbddx",
        "..xdddddddddddx.",
        "...xxxxxxxxxxx..",
        "................",
        "................",
        "................",
    }, {{'x', _OUT}, {'b', "#b8863e"}, {'d', "#8a6028"}, {'l', "#d8a860"}, {'w', "#e8d8b0"}}};
    // h marks dark holes here, while in apfel and fleisch it is a light spot: letters carry no
    // meaning across drawings.
    art["kaese"] = {{
        "................",
        "................",
        "................",
        "...........xx...",
        ".........xxllx..",
        ".......xxllllx..",
        ".....xxllllllx..",
        "...xxllllllllx..",
        ".xxllllllllllxx.",
        ".xyyyyyyyyyyydx.",
        ".xyhhyyyyyhyydx.",
        ".xyhhyyhyyyyydx.",
        ".xyyyyyyyhhyydx.",
        ".xyyhyyyyhhyddx.",
        ".xxxxxxxxxxxxxx.",
        "................",
    }, {{'x', _OUT}, {'y', "#f0c030"}, {'d', "#c89020"}, {'l', "#ffe070"}, {'h', "#a87818"}}};
    art["apfel"] = {{
        "................",
        "..........xxx...",
        ".......xxxggx...",
        "......xsxgggx...",
        "...xxxxsxxxx....",
        "..xrrrrxsxrrxx..",
        ".xrhhrrrxrrrrdx.",
        ".xrhrrrrrrrrrdx.",
        ".xrrrrrrrrrrrdx.",
        ".xrrrrrrrrrrrdx.",
        ".xrrrrrrrrrrddx.",
        "..xrrrrrrrrrddx.",
        "..xdrrrrrrrddx..",
        "...xddrxxrddx...",
        "....xxx..xxx....",
        "................",
    }, {{'x', _OUT}, {'r', "#c8202a"}, {'d', "#8a1018"}, {'h', "#ff8080"}, {'s', "#6b4a2f"}, {'g', "#4e8f3a"}}};
    art["fleisch"] = {{
        "................",
        "........xxxxx...",
        "......xxhhhmmx..",
        ".....xhhmmmmmmx.",
        "....xhmmmmmmmmx.",
        "....xhmmmmmmmmmx",
        "....xmmmmmmmmmmx",
        "....xmmmmmmmmmx.",
        "...xbxmmmmmmmx..",
        "..xbbxxmmmmxx...",
        ".xbbbx.xxxx.....",
        "xbbbx...........",
        "xbbx............",
        ".xx.............",
        "................",
        "................",
    }, {{'x', _OUT}, {'m', "#a8502a"}, {'h', "#d8784a"}, {'b', "#e8e0d0"}}};
    art["kopf"] = {{
        "................",
        "..x..........x..",
        "..xx..xxxx..xx..",
        "..xkxxkkkkxxkx..",
        "...xkkkkkkkkx...",
        "x..xkkkkkkkkx..x",
        "xxxkkkkkkkkkkxxx",
        ".xkkxxxkkxxxkkx.",
        "..xkxkxkkxkxkx..",
        "..xkkkkxxkkkkx..",
        "..xkkkkkkkkkkx..",
        "...xkxxxxxxkx...",
        "...xkxkxxkxkx...",
        "....xkkkkkkx....",
        ".....xxxxxx.....",
        "................",
    }, {{'x', _OUT}, {'k', "#c8b490"}}};

    art["htrank"] = potion("#c8202a", "#ff8080");
    art["mtrank"] = potion("#2a55c8", "#7a9df8");
    // Same colours as htrank, and utrank_blau2 the same as mtrank. They remain entries of their
    // own, so each name also gets its own cached texture.
    art["utrank_rot2"] = potion("#c8202a", "#ff8080");
    art["utrank_blau2"] = potion("#2a55c8", "#7a9df8");
    art["utrank_gruen"] = potion("#3aa83a", "#8ade8a");
    art["utrank_violett"] = potion("#8a3aaa", "#c88ae8");
    art["utrank_gelb"] = potion("#d8b820", "#f0dc7a");
    art["utrank_tuerkis"] = potion("#2ab8b0", "#7adcd8");

    art["nova"] = {{
        "................",
        "..xxxxxxxxxxxx..",
        ".xddddddddddddx.",
        ".xdppppppppppdx.",
        "..xxxxxxxxxxxx..",
        "...xppppppppx...",
        "...xprrprrrpx...",
        "...xppppppppx...",
        "...xprrrprrpx...",
        "...xppppppppx...",
        "...xprrprrppx...",
        "..xxxxxxxxxxxx..",
        ".xdppppppppppdx.",
        ".xddddddddddddx.",
        "..xxxxxxxxxxxx..",
        "................",
    }, {{'x', _OUT}, {'p', "#d8c8a0"}, {'d', "#a8946a"}, {'r', "#e04010"}}};

    // The three tip colours here are repeated by the pfeil_proj entries further down. Change both
    // together, or an arrow in flight no longer matches its icon.
    art["pfeil"] = arrow_icon("#c8ccd8");
    art["feuerpfeil"] = arrow_icon("#ff8820");
    art["giftpfeil"] = arrow_icon("#4ac83a");

    // Weapon drawings are 10 by 10 pixels and carry no outline. WEAPON_PAL has no x, so an outline
    // letter typed into one that uses it would come out transparent.
    art["w_faust"] = {{
        "..........",
        "..ss.ss.s.",
        ".sssbssbss",
        ".sssbssbss",
        "sbbbbbssss",
        "ssssssssss",
        ".sssssss..",
        "..ggggg...",
        "..bbbbb...",
        "..bbbbb...",
    }, WEAPON_PAL};
    art["w_dolch"] = {{
        "..........",
        "..........",
        ".......ss.",
        "......ss..",
        ".....ss...",
        "..g.ss....",
        "...gs.....",
        "..bgg.....",
        ".g..g.....",
        "..........",
    }, WEAPON_PAL};
    // Rows three to eight are those of w_dolch; the longer blade in the first two rows and the end
    // of the hilt in the last make it a sword.
    art["w_schwert"] = {{
        ".........s",
        "........ss",
        ".......ss.",
        "......ss..",
        ".....ss...",
        "..g.ss....",
        "...gs.....",
        "..bgg.....",
        ".b..g.....",
        "g.........",
    }, WEAPON_PAL};
    art["w_axt"] = {{
        "...ss.....",
        "..ssss..b.",
        ".sssss.b..",
        ".ssssbb...",
        "..ssbss...",
        "...b.s....",
        "..b.......",
        ".b........",
        "b.........",
        "..........",
    }, WEAPON_PAL};
    art["w_hammer"] = {{
        ".....s....",
        "....sss...",
        "....ssss..",
        ".....ssss.",
        ".....bsss.",
        "....b..s..",
        "...b......",
        "..b.......",
        ".b........",
        "b.........",
    }, WEAPON_PAL};
    art["w_speer"] = {{
        "........ss",
        ".......sss",
        "......sss.",
        ".....gs...",
        "....b.....",
        "...b......",
        "..b.......",
        ".b........",
        "b.........",
        "..........",
    }, WEAPON_PAL};
    art["w_zweihaender"] = {{
        "........ss",
        ".......sss",
        "......sss.",
        ".....sss..",
        "....sss...",
        ".g.sss....",
        "..gss.....",
        "..bgg.....",
        ".b..gg....",
        "g.........",
    }, WEAPON_PAL};
    art["w_stab"] = {{
        ".......pp.",
        "......pppp",
        "......gpp.",
        ".....bg...",
        "....b.....",
        "...b......",
        "..b.......",
        ".b........",
        "b.........",
        "..........",
    }, WEAPON_PAL};
    art["w_morgenstern"] = {{
        "......s...",
        "....s.s.s.",
        ".....sss..",
        "...sssssss",
        ".....sss..",
        "....b.s.s.",
        "...b......",
        "..b.......",
        ".b........",
        "b.........",
    }, WEAPON_PAL};
    // Needs a palette of its own because WEAPON_PAL has no w, and the loose sparks would vanish
    // with it. From the fifth row down the shaft has the same pixels as in w_feuerstab.
    art["w_zauberstab"] = {{
        ".........w",
        ".......w..",
        "......ppp.",
        ".......p..",
        "......b..w",
        ".....b....",
        "....b.....",
        "...b......",
        "..b.......",
        ".b........",
    }, {{'b', "#6b4a2f"}, {'p', "#4a7de8"}, {'w', "#c8f0ff"}}};
    art["w_feuerstab"] = {{
        "......y...",
        ".....yry..",
        "....yrrr..",
        ".....rrb..",
        "......b...",
        ".....b....",
        "....b.....",
        "...b......",
        "..b.......",
        ".b........",
    }, {{'b', "#6b4a2f"}, {'r', "#ff5a1a"}, {'y', "#ffcc30"}}};
    art["w_bogen"] = {{
        "....bbb...",
        ".......b..",
        "w.......b.",
        ".w......b.",
        "..w.....b.",
        "...w....b.",
        "....w..b..",
        ".....w.b..",
        "......bb..",
        "......b...",
    }, {{'b', "#8a6a3a"}, {'w', "#d8d4c4"}}};
    art["flamme1"] = {{
        "...y....",
        "..yy....",
        "..yyy...",
        ".yyoy...",
        ".yooyy..",
        ".oooo...",
        "..oo....",
        "........",
    }, {{'y', "#ffdd55"}, {'o', "#ff8820"}}};
    // Has to follow flamme1: operator[] on a missing key would insert an empty drawing, and its
    // mirror image would be empty too.
    art["flamme2"] = mirrored(art["flamme1"]);

    // The white core covers the third and fourth of seven rows and columns, a little up and left
    // of the centre. schattenblitz and arkanbolzen place their cores the same way.
    art["feuerball"] = {{
        "..ooo..",
        ".oyyyo.",
        "oywwyyo",
        "oywwyyo",
        "oyyyyyo",
        ".oyyyo.",
        "..ooo..",
    }, {{'o', "#ff6a10"}, {'y', "#ffcc30"}, {'w', "#ffffff"}}};
    art["schattenblitz"] = {{
        "..kkk..",
        ".kpppk.",
        "kpwwppk",
        "kpwwppk",
        "kppppkk",
        ".kppkk.",
        "..kkk..",
    }, {{'p', "#7a3aaa"}, {'k', "#4a1a6a"}, {'w', "#d8aaff"}}};
    art["arkanbolzen"] = {{
        "..ooo..",
        ".owwwo.",
        "owsswwo",
        "owsswwo",
        "owwwwwo",
        ".owwwo.",
        "..ooo..",
    }, {{'o', "#3a5de8"}, {'w', "#8ab8ff"}, {'s', "#ffffff"}}};

    art["pfeil_proj"] = arrow_sprite("#c8ccd8");
    art["pfeil_proj_f"] = arrow_sprite("#ff8820");
    art["pfeil_proj_g"] = arrow_sprite("#4ac83a");

    art["rattenloch"] = rat_hole("#ff3030");
    // Passes the colour that rat_hole gives to b. If that one changes, this must follow, or two
    // spots show where the eyes were.
    art["rattenloch_leer"] = rat_hole("#050403");

    art["st_gift"] = {{
        "..gggg..",
        ".gggggg.",
        "gxxggxxg",
        "gxxggxxg",
        ".ggxxgg.",
        "..gggg..",
        "..gxgx..",
        "........",
    }, {{'g', "#4ac83a"}, {'x', "#0a2a08"}}};
    return art;
}

}  // namespace

// Filled during static initialization, in no fixed order relative to other source files, so
// initializers of globals elsewhere must not read it. Being const, it offers find and at but not
// operator[].
const std::map<std::string, PixelArt> ART = build_art();

}  // namespace mv
