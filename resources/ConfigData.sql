-- Schema of the settings database shipped among the resources (ConfigData.db3).
CREATE TABLE Settings(setting TEXT, value TEXT);
