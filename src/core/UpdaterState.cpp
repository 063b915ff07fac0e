/*
 * Defines the shared record and picks out its access type and proxy fields.
 */
#include "core/UpdaterState.h"

TUpdaterState UpdaterState;

NetworkSettings NetworkSettingsOf(const TUpdaterState& state) {
    return {state.OpenType, state.ProxyServer, state.ProxyLogin, state.ProxyPassword};
}
