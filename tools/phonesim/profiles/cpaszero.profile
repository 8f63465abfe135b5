# A handset whose +CPAS answers 0 whatever its calls are doing.
name = cpaszero
manufacturer = Ondrel Mobile
model = OM-11
revision = 1.0
serial = 350000000000032
cpas = always_idle
