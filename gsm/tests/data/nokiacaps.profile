# A model text in capitals: the start tests are case-sensitive, the manufacturer test is not.
name = nokiacaps
manufacturer = Nokia Mobile Phones
model = NOKIA 6310I
