# A click on a pad holds for at least one tick: a 5 ms click on TRIGGER sounds.
begin_scenario

step "a 5 ms click on the TRIGGER pad sounds"
record_start trigger-tap 2
at "${PAD_TRIGGER[@]}"
timeout 10 xdotool mousedown 1
sleep 0.005
timeout 10 xdotool mouseup 1
record_wait
PEAK=$(peak_db trigger-tap 0 2)
note "TRIGGER pad clicked for 5 ms: peak $PEAK dB"
above "$PEAK" -30 || fail "a 5 ms click on the TRIGGER pad gave a peak of $PEAK dB"
