# A measured step's takes, sourced by harness.sh (and played by the unit tests with a stand-in
# step and tool, tests/EndToEndRigTest.cpp): a recording during which the JACK server missed
# cycles is no evidence either way, so the step is played again; the tool decides
# (tolvane_e2e_analyse take-decision, tests/e2e/TakeRule.h) from the missed cycles of every take
# of the step so far, each take's being those of all its recordings. Needs from the harness:
# analyse, note, fail, wait_quiet and step_name.

# The missed cycles of the take being played, added up over its recordings.
TAKE_MISSED=0

# Adds one recording's missed cycles ($1) to the take's.
add_missed() {
  TAKE_MISSED=$((TAKE_MISSED + $1))
}

# Plays a measured step: "$@" is a command that plays it and records what it measures (it must
# leave the app as it found it, apart from echoes still ringing). Returns once a take's
# recordings were clean, for the caller to judge them; a take with missed cycles is played again
# once the app is quiet, up to three takes in all; three such takes in a row fail the scenario
# (the machine was too busy to judge). $TAKE_WHAT names the step in the output.
take() {
  local takes=() answer decision says
  while :; do
    TAKE_MISSED=0
    "$@"
    takes+=("$TAKE_MISSED")
    answer=$(analyse take-decision "${takes[@]}") || fail "the take could not be decided"
    decision=${answer%%$'\n'*}
    says=${answer#"$decision"}
    says=${says#$'\n'}
    [ -z "$says" ] || note "${TAKE_WHAT:-$step_name}: $says"
    case "$decision" in
      judge) return 0 ;;
      again) wait_quiet -60 20 || fail "the output did not fall below -60 dB within 20 s ($QUIET_PEAK dB) before the step was taken again" ;;
      *) fail "${says:-the take could not be decided}" ;;
    esac
  done
}
