SELECT * FROM v p, u q, w r WHERE p.NoteID = q.$REF AND q.NoteID = r.$REF
