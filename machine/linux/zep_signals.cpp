#include "linux/zep_signals.h"

#include "host/signals.h"
#include "linux/tty_restore.h"

namespace linuxhost {

void install_zep_signals() {
    // The tty's own restore on a fatal signal first, so that the host's handlers chain to it.
    tty_restore_on_fatal_signals();
    host::install_signals(host::EndSignals::end_run);
    host::on_end(tty_restore_all);
}

} // namespace linuxhost
