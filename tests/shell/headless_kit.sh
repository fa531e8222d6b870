# The set-up the shell's headless-run scripts share, sourced first: $work, a
# temporary folder removed at exit, holds the runs' temporary files (TMPDIR);
# the runs' XDG data and cache folders are there too, never the user's;
# sound goes nowhere; fail WHY counts a failed check (the script ends with
# "N failed"); waits come from wait_kit.sh.
work=$(mktemp -d)
. "$(dirname "${BASH_SOURCE[0]}")/wait_kit.sh"
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp ALSOFT_DRIVERS=null XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
mkdir -p "$TMPDIR"
failures=0
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
