# A module driven in text mode, started with +WCDM, volume through +VGR; a directly delivered
# message has an empty line between its header and its body.
name = falcom
manufacturer = FALCOM
model = TRUXEN FALCOM A2
revision = 1.2
serial = 350000000000012
commands = +WCDM +VGR
initial = +VGR=3
direct_sms = blank_line
