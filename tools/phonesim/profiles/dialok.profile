# A handset that answers a voice dial with OK as soon as the call is set up and tells the far
# end's answer only through +CLCC states and +COLP.
name = dialok
manufacturer = Ondrel Mobile
model = OM-20
revision = 2.3
serial = 350000000000031
dial_ok = immediate
