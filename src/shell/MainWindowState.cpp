#include "shell/MainWindowState.h"
