#!/usr/bin/env bash
# The desktop install of the release build, into a temporary prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tests/install/check_install.sh "${PELMORA_BUILD_RELEASE:-build/release}"
