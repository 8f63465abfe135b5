# A module driven in text mode, started with +WCDM, volume through +VGR.
name = falcom
manufacturer = FALCOM
model = TRUXEN FALCOM A2
revision = 1.2
serial = 350000000000012
commands = +WCDM +VGR
initial = +VGR=3
