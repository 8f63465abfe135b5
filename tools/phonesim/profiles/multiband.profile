# A built-in module: loudspeaker with +SPEAKER, volume with +VGR (reversed scale); "+CPIN?"
# answers its code (READY, SIM PIN ...) without a final OK.
name = multiband
manufacturer = Kestrune
model = " MULTIBAND  900E  1800"
revision = 4.1
serial = 350000000000011
commands = +SPEAKER +VGR
initial = +VGR=3 +SPEAKER=0
pin_answer = no_ok
