#pragma once

// Marks the texts that people read, so that gettext can find them once the
// viewer is translated; until then each is its English self.
#define _(text) (text)
#define N_(text) (text)
