// The functions of libchafa (and the one of GLib it hands results in) that
// the terminal display calls, from libchafa opened when that display draws
// for the first time. Only in a build that found chafa's headers.
#pragma once

#ifdef TESSALY_HAVE_CHAFA

#include <chafa.h>
#include <string>

// The single list of functions to load, expanded with a different F in two places: ChafaLibrary
// below makes a pointer for each name, and FillChafa in chafa_library.cpp looks each name up in
// the opened library. Adding a name here therefore gives both its slot and its lookup. Each name
// is also turned into the string that is searched for, so it must be spelled exactly as the
// library exports it. At the first name not found FillChafa stops searching and returns false, so
// a function that some installed library lacks makes the whole fill fail.
#define TESSALY_CHAFA_FUNCTIONS(F)                                                                 \
    F(chafa_term_db_get_default)                                                                   \
    F(chafa_term_db_detect)                                                                        \
    F(chafa_term_db_get_fallback_info)                                                             \
    F(chafa_term_info_have_seq)                                                                    \
    F(chafa_term_info_supplement)                                                                  \
    F(chafa_term_info_unref)                                                                       \
    F(chafa_canvas_config_new)                                                                     \
    F(chafa_canvas_config_unref)                                                                   \
    F(chafa_canvas_config_set_geometry)                                                            \
    F(chafa_canvas_config_set_cell_geometry)                                                       \
    F(chafa_canvas_config_set_pixel_mode)                                                          \
    F(chafa_canvas_config_set_canvas_mode)                                                         \
    F(chafa_canvas_config_set_symbol_map)                                                          \
    F(chafa_canvas_config_set_work_factor)                                                         \
    F(chafa_canvas_config_set_preprocessing_enabled)                                               \
    F(chafa_canvas_config_set_optimizations)                                                       \
    F(chafa_symbol_map_new)                                                                        \
    F(chafa_symbol_map_unref)                                                                      \
    F(chafa_symbol_map_add_by_tags)                                                                \
    F(chafa_symbol_map_remove_by_tags)                                                             \
    F(chafa_canvas_new)                                                                            \
    F(chafa_canvas_unref)                                                                          \
    F(chafa_canvas_draw_all_pixels)                                                                \
    F(chafa_canvas_print)                                                                          \
    F(chafa_canvas_get_char_at)                                                                    \
    F(chafa_set_n_threads)                                                                         \
    F(chafa_canvas_get_raw_colors_at)                                                              \
    F(chafa_term_info_emit_set_color_fg_direct)                                                    \
    F(chafa_term_info_emit_set_color_bg_direct)                                                    \
    F(chafa_term_info_emit_set_color_fg_256)                                                       \
    F(chafa_term_info_emit_set_color_bg_256)                                                       \
    F(chafa_term_info_emit_set_color_fg_16)                                                        \
    F(chafa_term_info_emit_set_color_bg_16)                                                        \
    F(chafa_term_info_emit_set_color_fgbg_direct)                                                  \
    F(chafa_term_info_emit_set_color_fgbg_256)                                                     \
    F(chafa_term_info_emit_set_color_fgbg_16)                                                      \
    F(g_string_free)

// A table with one function pointer per listed name, each named like the function it stands for.
// The slots are null until FillChafa has set them, so callers should get the table from LoadChafa
// and test its result for null before calling through it.
struct ChafaLibrary {
// F(chafa_canvas_new) becomes decltype(&::chafa_canvas_new) chafa_canvas_new = nullptr; so the
// pointer type follows the header's declaration. decltype does not evaluate its operand, so naming
// the function here does not make the program link against the library. The leading :: picks the
// global function rather than the member of the same name.
#define TESSALY_CHAFA_SLOT(name) decltype(&::name) name = nullptr;
    // No semicolon follows, as each slot brings its own.
    TESSALY_CHAFA_FUNCTIONS(TESSALY_CHAFA_SLOT)
#undef TESSALY_CHAFA_SLOT
};

// chafa's functions, loaded on the first call; null when libchafa cannot be
// loaded, with the reason in *error.
const ChafaLibrary *LoadChafa(std::string *error);

#endif
