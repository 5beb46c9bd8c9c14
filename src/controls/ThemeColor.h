#pragma once

// The colours views ask for by meaning. The widget library's Theme turns a
// role into a colour of the current palette (light or dark); rules that pick
// a colour, such as a tag's dot, return a role so they stay free of widgets.
enum class ThemeColor {
    // The desktop's fixed hues, each a little lighter on a dark palette.
    red,
    orange,
    green,
    blue,
    yellow,
    purple,
    pink,
    gray,
    // Roles that follow the palette itself.
    accent,            // the selection / accent colour
    primaryText,       // ordinary text
    secondaryText,     // captions, hints, placeholders
    link,              // text that opens something
    separator,         // hairlines between rows and around controls
    controlBackground, // the face of a field-like control
    barBackground,     // a button bar along a window's edge: the window a shade darker

    // Meanings, for readers of the views.
    success = green,
    warning = orange,
    error = red,
};
