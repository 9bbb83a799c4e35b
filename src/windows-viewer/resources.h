#pragma once

// The resources of torvane-view.exe (torvane-view.rc) that its code loads.

// RCDATA: the Japanese catalogue of its texts, a .mo file that the build
// makes from po/ja.po (msgfmt).
#define kJapaneseCatalogueResource 2
