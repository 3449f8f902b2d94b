// Feeds nvx.cfg to the modem after a successful download, echoing replies.
#pragma once

void run_config_script();
