-- Each station writes only as itself. A station's name in the hub is the
-- name of its login: reads are added, and a station's claim is taken, only
-- through functions that take the name from the login, so that no station
-- can write in another's name or steal its claim. The hub's objects move to
-- a schema of their own, owned by a role that cannot log in and is no
-- superuser; the rows move with their table, untouched.
DO $$
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'vintok_owner') THEN
    CREATE ROLE vintok_owner NOLOGIN;
  END IF;
END
$$;
CREATE SCHEMA vintok AUTHORIZATION vintok_owner;

ALTER TABLE public.vintok_read SET SCHEMA vintok;
ALTER TABLE vintok.vintok_read RENAME TO read;
ALTER TABLE vintok.read OWNER TO vintok_owner;
ALTER TABLE public.vintok_schema SET SCHEMA vintok;
ALTER TABLE vintok.vintok_schema RENAME TO schema_version;
ALTER TABLE vintok.schema_version OWNER TO vintok_owner;
ALTER FUNCTION public.vintok_read_notify() SET SCHEMA vintok;
ALTER FUNCTION vintok.vintok_read_notify() OWNER TO vintok_owner;

-- Stations and the board only read the table; rows are added through
-- vintok.add_reads alone.
REVOKE ALL ON vintok.read FROM vintok_station, vintok_board;
GRANT USAGE ON SCHEMA vintok TO vintok_station, vintok_board;
GRANT SELECT ON vintok.read TO vintok_station, vintok_board;

-- Adds the records of the login's own station at their places in its
-- archive. A place the hub holds already with the same line and bytes
-- changes nothing (a sync carrying on after a loss); with other bytes it is
-- refused, naming both, and nothing of the call is added.
CREATE FUNCTION vintok.add_reads(offsets bigint[], lines integer[], records bytea[])
  RETURNS integer LANGUAGE plpgsql SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  me text := session_user;
  clash record;
  added integer;
BEGIN
  IF NOT pg_has_role(session_user, 'vintok_station', 'MEMBER') THEN
    RAISE EXCEPTION 'the login % is no station (not in the role vintok_station)', session_user
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  SELECT held.archive_line AS held_line, held.record AS held_record,
         sent.line AS sent_line, sent.record AS sent_record, sent.place
    INTO clash
    FROM unnest(offsets, lines, records) AS sent(place, line, record)
    JOIN vintok.read held ON held.station = me AND held.archive_offset = sent.place
   WHERE held.record <> sent.record OR held.archive_line <> sent.line
   ORDER BY sent.place LIMIT 1;
  IF FOUND THEN
    RAISE EXCEPTION 'the hub holds another record of station % at byte %: line % "%" in the hub, line % "%" sent',
      me, clash.place, clash.held_line, vintok.record_text(clash.held_record),
      clash.sent_line, vintok.record_text(clash.sent_record)
      USING ERRCODE = 'VK001';
  END IF;
  INSERT INTO vintok.read (station, archive_offset, archive_line, record)
    SELECT me, sent.place, sent.line, sent.record
      FROM unnest(offsets, lines, records) AS sent(place, line, record)
    ON CONFLICT (station, archive_offset) DO NOTHING;
  GET DIAGNOSTICS added = ROW_COUNT;
  RETURN added;
END
$$;

-- A record as a message shows it: on one line, bytes that are not text
-- escaped.
CREATE FUNCTION vintok.record_text(record bytea) RETURNS text LANGUAGE sql IMMUTABLE
  SET search_path = pg_catalog, pg_temp AS $$
  SELECT btrim(regexp_replace(encode(record, 'escape'), '[\r\n\t]+', ' ', 'g'))
$$;

-- Takes the one-sync-per-station claim of the login's own station, held
-- until the connection ends; false while another connection holds it. The
-- advisory locks it is made of are this function's alone: nobody else in
-- this database may take or free one.
CREATE FUNCTION vintok.claim_station() RETURNS boolean LANGUAGE plpgsql SECURITY DEFINER
  SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF NOT pg_has_role(session_user, 'vintok_station', 'MEMBER') THEN
    RAISE EXCEPTION 'the login % is no station (not in the role vintok_station)', session_user
      USING ERRCODE = 'insufficient_privilege';
  END IF;
  RETURN pg_try_advisory_lock(:lock_class, hashtext(session_user));
END
$$;

ALTER FUNCTION vintok.add_reads(bigint[], integer[], bytea[]) OWNER TO vintok_owner;
ALTER FUNCTION vintok.record_text(bytea) OWNER TO vintok_owner;
ALTER FUNCTION vintok.claim_station() OWNER TO vintok_owner;
REVOKE ALL ON FUNCTION vintok.add_reads(bigint[], integer[], bytea[]) FROM PUBLIC;
REVOKE ALL ON FUNCTION vintok.claim_station() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION vintok.add_reads(bigint[], integer[], bytea[]) TO vintok_station;
GRANT EXECUTE ON FUNCTION vintok.claim_station() TO vintok_station;

DO $$
DECLARE
  advisory regprocedure;
BEGIN
  FOR advisory IN SELECT oid::regprocedure FROM pg_proc
               WHERE pronamespace = 'pg_catalog'::regnamespace AND proname LIKE 'pg%advisory%'
  LOOP
    EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', advisory);
    EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO vintok_owner', advisory);
  END LOOP;
  -- Logins make no tables of their own, temporary or not.
  EXECUTE format('REVOKE TEMPORARY, CREATE ON DATABASE %I FROM PUBLIC', current_database());
END
$$;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
