// Where each skinned button sits in its window, in design pixels. The artwork generator draws
// each button's strips from the window background at this place, and the windows put the
// button there: both read this one table, so a button and its background always line up.
#pragma once

#include <string_view>

struct ButtonPlace {
  const char* skin;  // the picture's name under ":/forms/", without ".bmp"
  int x, y, w, h;
};

inline constexpr ButtonPlace kButtonPlaces[] = {
    {"main_btn_min", 760, 5, 22, 18},         {"main_btn_close", 782, 5, 22, 18},
    {"main_btn_addfile", 47, 384, 65, 67},    {"main_btn_addfolder", 116, 384, 65, 67},
    {"main_btn_selectall", 185, 384, 65, 67}, {"main_btn_delete", 254, 384, 65, 67},
    {"main_btn_clearall", 323, 384, 65, 67},  {"main_btn_convert", 452, 384, 77, 67},
    {"main_btn_browse", 340, 518, 76, 25},    {"main_btn_open", 419, 518, 76, 25},
    {"addfile_btn_close", 491, 7, 22, 17},    {"addfile_btn_ok", 331, 181, 79, 25},
    {"addfile_btn_cancel", 416, 181, 79, 25}, {"convert_btn_close", 422, 8, 20, 16},
    {"convert_btn_stop", 351, 126, 77, 27},   {"replace_btn_ok", 332, 181, 76, 23},
    {"replace_btn_cancel", 419, 181, 76, 23}, {"about_btn_ok", 318, 220, 76, 23},
    {"about_btn_close", 381, 3, 20, 16},
};

// The place of the button whose picture is `skin`; a name missing from the table does not
// compile where the call is evaluated at compile time, and throws otherwise.
consteval const ButtonPlace& PlaceOf(std::string_view skin) {
  for (const ButtonPlace& place : kButtonPlaces)
    if (skin == place.skin) return place;
  throw "no such button";
}
