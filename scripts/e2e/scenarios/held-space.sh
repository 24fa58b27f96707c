# Held keys as a desktop delivers them: with auto-repeat on, the server repeats a held key after
# about 0.6 s every 40 ms as a release and a press at one server time. A held key is one press.
# SPACE held 4 s sounds one unbroken sweep.
begin_scenario

step "SPACE held 4 s is one unbroken sweep"
held_sweep space-held "SPACE held 4 s" key space 4
