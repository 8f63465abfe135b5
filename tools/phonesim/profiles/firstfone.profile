# An early handset: volume with +VSMV, +COLP used at start.
name = firstfone
manufacturer = Kestrune
model = GSM-900 FirstFone
revision = 1.0
serial = 350000000000002
commands = +VSMV
initial = +VSMV=3,12
