/*
 * Calls the initialiser from global scope, since the macro cannot stand inside a namespace.
 */
#include "app/app_resources.h"

#include <QtGlobal>

void init_app_resources() { Q_INIT_RESOURCE(quillmoss_icons); }
