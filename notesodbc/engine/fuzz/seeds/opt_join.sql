SELECT * FROM t x, u y WHERE x.a = y.a AND x.b = 1 ORDER BY 1
