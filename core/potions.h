#pragma once
// The six unidentified potions: their colours and the effects those colours stand for, drawn
// anew for every run (the player record's `pmap`).
#include <map>
#include <string>
#include <vector>

namespace mv {

inline const std::vector<std::string> POTION_COLORS = {"rot2", "blau2", "gruen", "violett", "gelb", "tuerkis"};
inline const std::vector<std::string> POTION_FX = {"heilung", "mana", "gift", "staerke", "eile", "schleier"};

// By colour key: the German name, the liquid and its highlight. Dark red and night blue are drawn
// exactly as the healing and mana potions; only the name tells them apart.
inline const std::map<std::string, std::string> FARBE_NAME = {
    {"rot2", "dunkelrot"}, {"blau2", "nachtblau"}, {"gruen", "gr\u00fcn"},
    {"violett", "violett"}, {"gelb", "gelb"},       {"tuerkis", "t\u00fcrkis"}};
inline const std::map<std::string, std::string> POTION_HEX = {
    {"rot2", "#c8202a"}, {"blau2", "#2a55c8"}, {"gruen", "#3aa83a"},
    {"violett", "#8a3aaa"}, {"gelb", "#d8b820"}, {"tuerkis", "#2ab8b0"}};
inline const std::map<std::string, std::string> POTION_HI = {
    {"rot2", "#ff8080"}, {"blau2", "#7a9df8"}, {"gruen", "#8ade8a"},
    {"violett", "#c88ae8"}, {"gelb", "#f0dc7a"}, {"tuerkis", "#7adcd8"}};

}  // namespace mv
