// The global object "facebook": reading its keys gives the social network's
// closures, its constants and live values; assigning its seven callback keys
// stores the functions that the process-wide observer (`FacebookObserver`)
// calls with each result.
#pragma once

#include "lua.h"

class IFacebookIntegrationCallback;

// Makes and keeps the nine closures, registers the class "facebook" and sets
// the global "facebook" to the process-wide observer.
void zor_facebook_open(lua_State* L);

// The process-wide observer, for the facade's initialise.
IFacebookIntegrationCallback* zor_facebook_observer();
