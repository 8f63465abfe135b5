# A handset known only by its manufacturer.
name = motorola
manufacturer = Motorola
model = V300
